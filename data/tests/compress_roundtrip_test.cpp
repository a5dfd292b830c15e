// SPDX-License-Identifier: GPL-3.0-or-later
// Both methods through the component: round trips of many sizes and kinds of
// data, stream positions, and file mode.
#include "data/codecs/lzrw1.h"
#include "data/tests/lzrw1_test_helpers.h"

#include "tests/support/testworkplace.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <random>

namespace {

using Lzrw1Test::StreamComponent;

QByteArray compressBytes(const QByteArray &data, TCompressMode mode)
{
    return Lzrw1Test::Compress(data, mode);
}
// No mode is passed: the method is taken from the container itself.
QByteArray decompressBytes(const QByteArray &container)
{
    return Lzrw1Test::Decompress(container);
}

// The order matters. sampleData turns 0, 1 and 2 into the first three kinds, so Mixed has to stay
// last, and roundTripName uses the value as an index into its names.
enum class TDataKind { Random, Text, Runs, Mixed };

// Data of one kind: random bytes, words of a small Russian vocabulary in code
// page 1251, runs of one byte (some longer than 4095), or all three in turn.
QByteArray sampleData(TDataKind kind, int size, unsigned seed)
{
    // The generator is seeded by the caller, so a size that fails does so again on the next run.
    std::mt19937 gen(seed);
    static const char *const words[] = {"\xC4\xE5\xEA\xEB\xE0\xF0\xE0\xF6\xE8\xFF ",
                                        "\xF2\xEE\xE2\xE0\xF0 ",
                                        "10000000/161226/0000001 ",
                                        "\xF1\xF2\xE5\xEA\xEB\xEE; ",
                                        "123,45 ",
                                        "\xEA\xE3\r\n"};
    QByteArray b;
    b.reserve(size + 8192);
    int part = 0;
    while (b.size() < size) {
        // For Mixed the counter goes round: part 0 is random, 1 text, 2 a run, 3 random again.
        const TDataKind k = kind == TDataKind::Mixed ? TDataKind(part++ % 3) : kind;
        switch (k) {
        case TDataKind::Random:
            for (int i = 0; i < 700; ++i)
                b.append(static_cast<char>(gen()));
            break;
        case TDataKind::Text:
            for (int i = 0; i < 60; ++i)
                b.append(words[gen() % 6]);
            break;
        default:
            // The run length is 1 to 9000, as the remainder is 0 to 8999 and one is added.
            b.append(QByteArray(int(gen() % 9000) + 1, static_cast<char>(gen())));
            break;
        }
    }
    // Each pass adds a whole part, so the loop usually overshoots and the end is cut to the exact
    // size. For size 0 the loop does not run and the result is empty.
    b.truncate(size);
    return b;
}

struct TRoundTripCase
{
    TCompressMode mode;
    TDataKind kind;
};

class Tlzrw1RoundTrip : public ::testing::TestWithParam<TRoundTripCase>
{
};

TEST_P(Tlzrw1RoundTrip, GivesBackEverySize)
{
    const auto [mode, kind] = GetParam();
    // Around the block, window and look-ahead edges, and a large input.
    const int sizes[] = {0,    1,    2,    3,    15,    16,    17,    18,    19,    59,    60,     61,
                         4095, 4096, 4097, 4155, 32767, 32768, 32769, 65536, 65537, 98304, 250001, 1 << 21};
    for (const int size : sizes) {
        // The seed depends on size and kind but not on the mode, so both methods get the same
        // data; size 16 of Text gives 16 * 31 + 1 = 497.
        const QByteArray data = sampleData(kind, size, unsigned(size) * 31 + unsigned(kind));
        const QByteArray c = compressBytes(data, mode);
        // A wrong marker or a failed round trip ends the test at once, with the size in the
        // message, before larger inputs are tried.
        ASSERT_EQ(c.left(4), QByteArray(mode == TCompressMode::Fast ? "WRZL" : "!HZL")) << size;
        ASSERT_EQ(decompressBytes(c), data) << "size " << size;
        // Text is drawn from six words, so beyond 4096 bytes it has to shrink to less than half.
        // Shorter texts and the other kinds carry no such promise.
        if (kind == TDataKind::Text && size > 4096) {
            EXPECT_LT(c.size(), data.size() / 2) << size;
        }
        if (mode == TCompressMode::Fast) { // stored blocks bound the growth
            // Allows 8 bytes, the data itself and 3 bytes for each block of 32768, with one block
            // added for the rest. Size 32769 gives 32769 / 32768 + 1 = 2 blocks, so at most 8 +
            // 32769 + 6 = 32783 bytes.
            EXPECT_LE(c.size(), 8 + size + 3 * (size / 32768 + 1)) << size;
        }
    }
}

std::string roundTripName(const ::testing::TestParamInfo<TRoundTripCase> &info)
{
    // Has to follow the order of TDataKind. gtest wants names that are unique and made of letters,
    // digits or underscores; Good with Text gives "LzhText".
    static const char *const kinds[] = {"Random", "Text", "Runs", "Mixed"};
    return std::string(info.param.mode == TCompressMode::Fast ? "Lzrw1KH" : "Lzh") +
           kinds[int(info.param.kind)];
}

// Two modes times four kinds. A pair listed twice would give the same test name twice, which gtest
// does not accept.
INSTANTIATE_TEST_SUITE_P(Data, Tlzrw1RoundTrip,
                         ::testing::Values(TRoundTripCase{TCompressMode::Good, TDataKind::Random},
                                           TRoundTripCase{TCompressMode::Good, TDataKind::Text},
                                           TRoundTripCase{TCompressMode::Good, TDataKind::Runs},
                                           TRoundTripCase{TCompressMode::Good, TDataKind::Mixed},
                                           TRoundTripCase{TCompressMode::Fast, TDataKind::Random},
                                           TRoundTripCase{TCompressMode::Fast, TDataKind::Text},
                                           TRoundTripCase{TCompressMode::Fast, TDataKind::Runs},
                                           TRoundTripCase{TCompressMode::Fast, TDataKind::Mixed}),
                         roundTripName);

TEST(Tlzrw1Stream, CompressTakesTheWholeInputFromItsStart)
{
    QByteArray in = sampleData(TDataKind::Text, 5000, 1), out;
    QBuffer input(&in), output(&out);
    input.open(QIODevice::ReadOnly);
    output.open(QIODevice::WriteOnly);
    // The position is moved to show that it does not count: all 5000 bytes are compressed, not
    // just those after 1234. Decompress, in the next test, does start at the position.
    input.seek(1234);
    // The result is the size of the whole container, marker included.
    const qint64 written = StreamComponent(&input, &output).Compress();
    EXPECT_EQ(written, out.size());
    EXPECT_EQ(decompressBytes(out), in);
}

TEST(Tlzrw1Stream, DecompressReadsOneContainerFromThePosition)
{
    // A container between other bytes: read from where the stream stands,
    // and the stream is left right after it, for either method.
    for (const TCompressMode mode : {TCompressMode::Good, TCompressMode::Fast}) {
        // 70000 is more than twice 32768, so the data does not fit in a single block.
        const QByteArray data = sampleData(TDataKind::Mixed, 70000, 5);
        const QByteArray container = compressBytes(data, mode);
        QByteArray in = "prefix" + container + "trailer", out;
        QBuffer input(&in), output(&out);
        input.open(QIODevice::ReadOnly);
        output.open(QIODevice::WriteOnly);
        // Skips the six bytes of "prefix" and stands on the marker.
        input.seek(6);
        EXPECT_EQ(StreamComponent(&input, &output).Decompress(), data.size());
        EXPECT_EQ(out, data);
        // The decoder may not keep bytes it read ahead: the position has to be right after the
        // container, or the trailer could not be read from the same stream.
        EXPECT_EQ(input.pos(), 6 + container.size());
        EXPECT_EQ(input.readAll(), QByteArray("trailer"));
    }
}

// A device that cannot tell its size.
class TSequentialDevice : public QIODevice
{
public:
    // Opens itself for reading, so the device passes as a readable input and fails only when its
    // size is needed.
    TSequentialDevice() { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    // Reading would fail too, but the expected message is the one about the size, so that check
    // has to come before the first read.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64) override { return -1; }
};

TEST(Tlzrw1Stream, UnusableStreamsRaiseTheKitsErrors)
{
    QByteArray bytes = "data", sink;
    QBuffer readable(&bytes), writable(&sink), readOnlySink(&sink);
    readable.open(QIODevice::ReadOnly);
    writable.open(QIODevice::WriteOnly);
    readOnlySink.open(QIODevice::ReadOnly);
    // Never opened, so it stands for a stream that exists but cannot be read.
    QBuffer closed;
    TSequentialDevice sequential;
    // Each case has one thing wrong, so the message shows which check raised. The null and the
    // closed input share a message, as do the null and the read-only output.
    const struct
    {
        QIODevice *in, *out;
        const char *error;
    } cases[] = {
        {nullptr, &writable, "Lzrw1 (de)compression : Failed to initialize input stream !"},
        {&closed, &writable, "Lzrw1 (de)compression : Failed to initialize input stream !"},
        {&readable, nullptr, "Lzrw1 (de)compression : Failed to initialize output stream !"},
        {&readable, &readOnlySink, "Lzrw1 (de)compression : Failed to initialize output stream !"},
        {&sequential, &writable, "Lzrw1 compression : Failed to obtain the size of the input stream !"},
    };
    for (const auto &c : cases) {
        Tlzrw1 z = StreamComponent(c.in, c.out);
        try {
            z.Compress();
            // Reached only when Compress returns without raising.
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const ELzrw1Exception &e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.error));
        }
    }
}

TEST(Tlzrw1Files, CompressAndDecompressFiles)
{
    TTestWorkplace wp;
    const QByteArray data = sampleData(TDataKind::Mixed, 100000, 9);
    const QString source = wp.writeFile(QStringLiteral("archive.db"), data);
    // The old content is longer than either container: in Fast mode 100000 bytes take at most 8 +
    // 100000 + 3 * 4 = 100020. Bytes left over from it would make the file larger than the written
    // count.
    const QString packed = wp.writeFile(QStringLiteral("archive.zrn"), QByteArray(300000, 'o')); // truncated
    for (const TCompressMode mode : {TCompressMode::Good, TCompressMode::Fast}) {
        Tlzrw1 z;
        z.SetCompressMode(mode);
        z.SetInputFile(source);
        z.SetOutputFile(packed);
        const qint64 written = z.Compress();
        // Read from disk while the component still exists, so Compress must have written
        // everything out by the time it returns.
        EXPECT_EQ(QFile(packed).size(), written);

        // Not given a mode, so it has to recognise either container by itself.
        Tlzrw1 back;
        back.SetInputFile(packed);
        back.SetOutputFile(wp.path(QStringLiteral("restored.db")));
        EXPECT_EQ(back.Decompress(), data.size());
        QFile restored(wp.path(QStringLiteral("restored.db")));
        ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
        EXPECT_EQ(restored.readAll(), data);
    }
}

TEST(Tlzrw1Files, FailedDecompressionDeletesThePartialOutput)
{
    TTestWorkplace wp;
    QByteArray container = compressBytes(sampleData(TDataKind::Text, 200000, 3), TCompressMode::Fast);
    // Only the last 100 bytes are missing, so the failure comes late, when earlier blocks can
    // already have been decoded.
    container.chop(100);
    Tlzrw1 z;
    z.SetInputFile(wp.writeFile(QStringLiteral("cut.zr"), container));
    z.SetOutputFile(wp.path(QStringLiteral("out.mb")));
    EXPECT_THROW(z.Decompress(), ELzrw1Exception);
    // After the exception no file may remain that could be taken for a complete result.
    EXPECT_FALSE(QFile::exists(wp.path(QStringLiteral("out.mb"))));
}

TEST(Tlzrw1Files, RefusesToWriteOverItsInput)
{
    // Regression: truncating the output first would destroy an input of the same name.
    TTestWorkplace wp;
    const QByteArray data = sampleData(TDataKind::Text, 3000, 4);
    const QString file = wp.writeFile(QStringLiteral("same.db"), data);
    Tlzrw1 z;
    z.SetInputFile(file);
    // The same file under another spelling, so comparing the two names as plain text would not be
    // enough.
    z.SetOutputFile(wp.path(QStringLiteral("./same.db")));
    try {
        z.Compress();
        ADD_FAILURE() << "compressed into its own input";
    } catch (const ELzrw1Exception &e) {
        // The clash is reported as an output error. The comparison below shows that it is raised
        // before the file is changed.
        EXPECT_EQ(e.message(),
                  QStringLiteral("Lzrw1 (de)compression : Failed to initialize output stream !"));
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), data);
}

TEST(Tlzrw1Files, MissingInputRaisesTheInputError)
{
    TTestWorkplace wp;
    Tlzrw1 z;
    z.SetInputFile(wp.path(QStringLiteral("missing.db")));
    z.SetOutputFile(wp.path(QStringLiteral("out.zr")));
    try {
        z.Decompress();
        ADD_FAILURE() << "no error";
    } catch (const ELzrw1Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Lzrw1 (de)compression : Failed to initialize input stream !"));
    }
    // The input is opened before the output is created, so a missing input leaves no empty file
    // behind.
    EXPECT_FALSE(QFile::exists(wp.path(QStringLiteral("out.zr"))));
}

} // namespace
